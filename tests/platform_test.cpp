// The platform layer's file-system calls: the documents folder rule, wildcard searches without regard to case, `\` paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fixtures/environment.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"

namespace fs = std::filesystem;

namespace {

// Calls the platform layer directly and compares what it returns with files and settings the tests
// have just made. documents and search turn its buffer and its search handle into plain strings
// and sorted lists, so that failure shows up as "(none)" or an empty list and can stand in a
// comparison like any other result. The documents test has one form for Windows and one for other
// systems; the rest is shared, apart from the patterns for the layer's own matcher.
std::string documents()
{
    char folder[platformpathsize];
    return platformdocumentsfolder(folder) ? std::string(folder) : std::string("(none)");
}

#ifdef _WIN32
// The user's "Personal" shell folder, when it exists.
TEST(Platform, DocumentsFolderRule)
{
    std::string before = documents();
    tempdirectory temp;
    {
        // The inner scopes end each override before the next begins, and the last check needs both
        // undone.
        scopeddocuments chosen(temp.path.c_str());
        EXPECT_EQ(documents(), temp.path);
    }
    {
        scopeddocuments none(nullptr);
        EXPECT_EQ(documents(), "(none)");
    }
    EXPECT_EQ(documents(), before);
}
#else
// MICBLENDER_DOCUMENTS, then XDG_DOCUMENTS_DIR, then user-dirs.dirs, then
// $HOME/Documents.
TEST(Platform, DocumentsFolderRule)
{
    tempdirectory temp;
    std::string home = temp.path + "/home";
    fs::create_directories(home + "/.config");
    scopedenvironment env;
    // Takes out the sources that rank above HOME, so the settings of the machine running the test
    // cannot decide the answer.
    env.set("MICBLENDER_DOCUMENTS", nullptr);
    env.set("XDG_DOCUMENTS_DIR", nullptr);
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("HOME", home.c_str());

    // The folder is never created here, so the rule gives a name without asking whether it exists.
    EXPECT_EQ(documents(), librarypath(home + "/Documents"));

    std::string dirs = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    writebytes(home + "/.config/user-dirs.dirs", dirs.data(), dirs.size());
    EXPECT_EQ(documents(), librarypath(home + "/Dokumente"));

    std::string other = temp.path + "/config";
    fs::create_directories(other);
    std::string absolute = "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n";
    writebytes(other + "/user-dirs.dirs", absolute.data(), absolute.size());
    // Moves the lookup of user-dirs.dirs away from $HOME/.config, where the file naming Dokumente
    // still lies.
    env.set("XDG_CONFIG_HOME", other.c_str());
    EXPECT_EQ(documents(), "\\srv\\papers");

    env.set("XDG_DOCUMENTS_DIR", "/data/docs");
    EXPECT_EQ(documents(), "\\data\\docs");
    env.set("MICBLENDER_DOCUMENTS", "/chosen");
    EXPECT_EQ(documents(), "\\chosen") << "the setting wins";
    // XDG_DOCUMENTS_DIR is still set, but a setting that is too long fails instead of passing on
    // to it.
    env.set("MICBLENDER_DOCUMENTS", std::string(300, 'd').c_str());
    EXPECT_EQ(documents(), "(none)") << "too long for a path buffer";

    // Empty values count as unset. XDG_CONFIG_HOME still leads to the file naming /srv/papers, yet
    // without a HOME there is no folder.
    env.set("MICBLENDER_DOCUMENTS", "");
    env.set("XDG_DOCUMENTS_DIR", "");
    env.set("HOME", "");
    EXPECT_EQ(documents(), "(none)");
}
#endif

std::vector<std::string> search(const std::string &pattern)
{
    std::vector<std::string> names;
    platformsearch *s = platformfindfirst(pattern.c_str());
    if (!s)
        return names;
    // The search already stands on its first match, so that name is read before moving on.
    do
        names.push_back(platformfoundname(s));
    while (platformfindnext(s));
    platformfindclose(s);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Platform, WildcardSearch)
{
    tempdirectory temp;
    for (const char *name : {"a.ogz", "B.OGZ", "c.Ogz.bak", "README", "x.y.z"})
        writebytes(temp.path + "/" + name, "x", 1);
    std::string dir = librarypath(temp.path);
    const struct
    {
        // A closing .* also fits a name without a dot, so *.* lists README and readme.* finds it.
        // A * may span dots: *.z finds x.y.z.
        const char *pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"\\*.ogz", {"B.OGZ", "a.ogz"}},
        {"\\*.OGZ", {"B.OGZ", "a.ogz"}},
        {"\\*", {".", "..", "B.OGZ", "README", "a.ogz", "c.Ogz.bak", "x.y.z"}},
        {"\\*.*", {".", "..", "B.OGZ", "README", "a.ogz", "c.Ogz.bak", "x.y.z"}},
        {"\\?.ogz", {"B.OGZ", "a.ogz"}},
        {"\\readme.*", {"README"}},
        {"\\*.z", {"x.y.z"}},
        {"\\*.wav", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(search(dir + c.pattern), c.names) << c.pattern;
    EXPECT_EQ(search(temp.path + "/*.ogz"), (std::vector<std::string>{"B.OGZ", "a.ogz"}));
#ifndef _WIN32
    // The layer's own matcher (Windows matches by itself): patterns of many
    // stars against a long name answer at once instead of trying every way
    // to share the name among the stars.
    std::string longname(40, 'a');
    // Made after the first table, whose * rows would otherwise list it too.
    writebytes(temp.path + "/" + longname, "x", 1);
    std::string stars;
    // Twenty-five times *a needs at least 25 a's and the name has 40, so the pattern fits until
    // the b added below makes it fail.
    for (int i = 0; i < 25; i++)
        stars += "*a";
    const struct
    {
        std::string pattern;
        std::vector<std::string> names;
    } starcases[] = {
        {"\\" + stars + "b", {}},
        {"\\" + stars, {longname}},
        {"\\" + stars + "*.*", {longname}},
        {"\\" + std::string(30, '*') + "z", {"B.OGZ", "a.ogz", "x.y.z"}},
        {"\\x.*", {"x.y.z"}},
        {"\\*?.*.*", {"..", "B.OGZ", "a.ogz", "c.Ogz.bak", "x.y.z"}}, // the closing ".*" as nothing
    };
    for (const auto &c : starcases)
        EXPECT_EQ(search(dir + c.pattern), c.names) << c.pattern;
#endif
    EXPECT_EQ(platformfindfirst((dir + "\\nosuch\\*").c_str()), nullptr);
}

TEST(Platform, FilesAndDirectories)
{
    tempdirectory temp;
    std::string dir = librarypath(temp.path) + "\\d";
    EXPECT_FALSE(platformpathexists(dir.c_str()));
    EXPECT_TRUE(platformmakedirectory(dir.c_str()));
    EXPECT_FALSE(platformmakedirectory(dir.c_str()));
    EXPECT_TRUE(platformpathexists(dir.c_str()));

    FILE *f = platformopenfile((dir + "\\f").c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(fs::exists(temp.path + "/d/f"));
    fwrite("hello", 1, 5, f);
    // Moves the five bytes out of the stream's buffer, so that a length taken from the file itself
    // includes them.
    fflush(f);
    EXPECT_EQ(platformfilelength(f), 5);
    EXPECT_EQ(platformgetposition(f), 5);
    // C asks for a flush or a positioning call between writing and reading one stream; offset 1 is
    // the second letter of hello.
    EXPECT_TRUE(platformsetposition(f, 1));
    EXPECT_EQ(fgetc(f), 'e');
    EXPECT_FALSE(platformsetposition(f, -1));
    fclose(f);
}

} // namespace
