// Helpers every part of the library shares: the allocation helpers, the
// 260-byte text buffer with its bounded copies and formatter, the growable
// array and the string list.
//
// Ownership: newstring's copies and the strings of a stringlist are the
// caller's, released with delete[] (releasestrings for a whole list).
// Threads: nothing here keeps state; an array or list is used by one thread
// at a time.
// Rules that surprise: every write into a 260-byte buffer is cut at 259
// characters without a word. The library allocates through the program's
// own operator new unless the program links micblender::allocation, the
// module's operators, which end the process when memory runs out.
#ifndef MICBLENDER_COMMON_H
#define MICBLENDER_COMMON_H

#include <cstdarg>
#include <cstring>
#include <new>
#include <type_traits>

// The allocation helpers are new and delete: in the module, its own global
// operators (shared/allocation.cpp, also micblender::allocation for a
// program that links them), where exhaustion ends the process; in a program
// that links the library alone, the program's, where exhaustion throws
// std::bad_alloc. Either way no caller checks for null, and delete of null
// does nothing.

// Fixed text fields, messages and paths: 260 bytes, at most 259 characters.
enum { textbuffersize = 260 };
typedef char pathbuffer[textbuffersize];

// Copies src into dst, cut at 259 characters; dst[259] is always NUL.
void copytext(char (&dst)[textbuffersize], const char *src);
// Appends src to the text in dst with the same cut.
void appendtext(char (&dst)[textbuffersize], const char *src);
// The same for at most the first len characters of src, which need not be
// terminated within them.
void copytext(char (&dst)[textbuffersize], const char *src, size_t len);
void appendtext(char (&dst)[textbuffersize], const char *src, size_t len);
// The message formatter: printf-style into dst with the runtime's bounded
// formatter, cut at 259 characters, dst[259] always NUL. Answers the length
// stored.
int formattext(char (&dst)[textbuffersize], const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int vformattext(char (&dst)[textbuffersize], const char *fmt, va_list args);

// A new owned copy of a NUL-terminated text (release with delete[]).
char *newstring(const char *text);
// A new owned copy of the first len bytes of text, terminated.
char *newstring(const char *text, int len);

// The growth rule of every growable store: from capacity 0 to 8 (or the
// needed count when larger), otherwise doubling until needed fits. The new
// storage is zero-filled, the first count elements are kept and the old
// storage is released. Never shrinks.
template <class T> void growstorage(T *&data, int &capacity, int count, int needed)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    if (needed <= capacity)
        return;
    int newcapacity = capacity;
    if (newcapacity == 0)
        newcapacity = needed > 8 ? needed : 8;
    while (newcapacity < needed)
        newcapacity *= 2;
    T *newdata = new T[newcapacity]();
    if (count > 0)
        memcpy(newdata, data, count * sizeof(T));
    delete[] data;
    data = newdata;
    capacity = newcapacity;
}

// Growable array of plain values, grown by growstorage. The storage is
// released when the array is.
template <class T> struct growablearray
{
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");

    T *data = nullptr; // the elements; null before the first growth
    int capacity = 0;  // elements data has room for
    int length = 0;    // elements in use, the first length of data

    growablearray() = default;
    growablearray(const growablearray &) = delete;
    growablearray &operator=(const growablearray &) = delete;
    ~growablearray() { release(); }

    // Element i, 0 <= i < length; not checked.
    T &operator[](int i) { return data[i]; }
    const T &operator[](int i) const { return data[i]; }

    // Makes room for needed elements in all.
    void reserve(int needed) { growstorage(data, capacity, length, needed); }

    // Appends value, growing the storage when it is full.
    void add(const T &value)
    {
        reserve(length + 1);
        data[length++] = value;
    }

    // Frees the storage and empties the array.
    void release()
    {
        delete[] data;
        data = nullptr;
        capacity = length = 0;
    }
};

// Owned NUL-terminated strings; the listing operations append to one.
typedef growablearray<char *> stringlist;

// Releases every string of the list and empties it (its storage stays).
void releasestrings(stringlist &list);

#endif
