# The Debian packages, made by `cpack -G DEB` from the install rules
# (scripts/deb.sh builds a tree for /usr and runs it): micblender, the
# module, the host and the documents, its dependencies found by
# dpkg-shlibdeps; micblender-dev, the library, its headers, the CMake
# package and the pkg-config files, which needs micblender (its CMake package
# names the module) and the -dev packages of the library's dependencies: the
# packages that own their pkg-config files here.
set(CPACK_PACKAGE_NAME micblender)
set(CPACK_PACKAGE_VENDOR "the micblender developers")
set(CPACK_PACKAGE_CONTACT "the micblender developers")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME micblender)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The first line of each description is the package's summary.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "microphone blended into a host's sound output
micblender is a plug-in module that records a microphone or line input
through PortAudio in exactly the host's audio format and blends it into the
host's sound output with a mix ratio, two gains and a prefill threshold.
This package holds the module, micblender-host (a small host that plays a
tone or a WAV file and blends the microphone in) and the documentation.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME micblender-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "micblender's library for C++ programs
The host code base's shared library that micblender is built with: a string
builder, an 8-bit character set with UTF-8 conversion, paths and file
search, byte streams (files, gzip members, UTF-8 text, members of mounted
zip archives), compact value packing and an MT19937 generator. A static
library with its headers (<micblender/shared/zip.h>), a CMake package and
pkg-config files.")
set(depends "micblender (= ${PROJECT_VERSION})" "pkgconf | pkg-config")
foreach(dependency ${MICBLENDER_DEPENDENCIES})
  string(REPLACE ":" ";" dependency ${dependency})
  list(GET dependency 2 module)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=pcfiledir ${module}
    OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND dpkg-query -S ${dir}/${module}.pc
    OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND owner MATCHES "^([^:,]+)")
    list(APPEND depends ${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
include(CPack)
