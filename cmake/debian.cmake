# The Debian packages, made by `cpack -G DEB` from the install rules
# (scripts/deb.sh builds a tree for /usr and runs it): micblender, the
# module, the host and the documents, its dependencies found by
# dpkg-shlibdeps; micblender-dev, the library, its headers, the CMake
# package and the pkg-config files, which needs micblender (its CMake package
# names the module) and the -dev packages of the library's dependencies: the
# packages that own their pkg-config files here.
set(MICBLENDER_MAINTAINER "the micblender developers <micblender@example.org>" CACHE STRING
  "the packages' Maintainer, a name and a mail address")
set(CPACK_PACKAGE_NAME micblender)
set(CPACK_PACKAGE_VENDOR "the micblender developers")
set(CPACK_PACKAGE_CONTACT ${MICBLENDER_MAINTAINER})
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
# What Debian asks of every package besides (lintian checks it): in its
# documents folder a copyright file in Debian's machine-readable format, its
# licence taken from LICENSE, and the changelog compressed with gzip -9n;
# and for micblender-host the manual page micblender-host(1), made at build
# time from the host's --help and docs/host.md (cmake/manpage.py).
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" line "${licence}")
set(MICBLENDER_COPYRIGHT ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(MICBLENDER_LICENSETEXT " ${licence}")
configure_file(cmake/debian/copyright.in debian/copyright @ONLY)
configure_file(cmake/debian/changelog.in debian/changelog @ONLY)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(debian ${CMAKE_BINARY_DIR}/debian)
add_custom_command(OUTPUT ${debian}/changelog.gz
  COMMAND gzip -9n -c ${debian}/changelog > ${debian}/changelog.gz
  DEPENDS ${debian}/changelog VERBATIM)
set(packagefiles ${debian}/changelog.gz)
if(TARGET micblender-host)
  add_custom_command(OUTPUT ${debian}/micblender-host.1.gz
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/manpage.py $<TARGET_FILE:micblender-host>
      ${CMAKE_SOURCE_DIR}/docs/host.md ${PROJECT_VERSION} ${debian}/micblender-host.1
    COMMAND gzip -9n -f ${debian}/micblender-host.1
    DEPENDS micblender-host ${CMAKE_SOURCE_DIR}/cmake/manpage.py ${CMAKE_SOURCE_DIR}/docs/host.md VERBATIM)
  list(APPEND packagefiles ${debian}/micblender-host.1.gz)
  install(FILES ${debian}/micblender-host.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()
add_custom_target(debianfiles ALL DEPENDS ${packagefiles})
foreach(component runtime development)
  string(TOUPPER ${component} upper)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${debian}/copyright ${debian}/changelog.gz DESTINATION ${docdir} COMPONENT ${component})
endforeach()
include(CPack)
