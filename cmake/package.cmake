# What `cmake --install` puts where, and how other programs find it: a CMake
# package (find_package(micblender) gives micblender::shared, the library;
# micblender::allocation, the module's allocation operators for a program
# that asks for them; micblender::module, the plug-in itself) and the
# pkg-config files micblender and micblender-allocation. The headers keep
# their folders under include/micblender/: a program includes
# <micblender/shared/zip.h>, and the headers include one another by relative
# names, which read the same in the tree and installed.
# Two components: runtime (the module, the host, the documents) and
# development (the library, its headers, the CMake package and the
# pkg-config files), the Debian packages micblender and micblender-dev
# (cmake/debian.cmake).
include(CMakePackageConfigHelpers)

set(MICBLENDER_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/micblender)
set(MICBLENDER_OBJECTDIR ${CMAKE_INSTALL_LIBDIR}/micblender)
# The module and the host lie side by side, where the host looks for its
# module first: on Windows in bin/, elsewhere in lib/micblender/ with a link
# in bin/ to the host.
if(WIN32)
  set(MICBLENDER_MODULEDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(MICBLENDER_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/micblender)
endif()
set(MICBLENDER_PACKAGEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/micblender)
set(MICBLENDER_ALLOCATIONOBJECT allocation${CMAKE_CXX_OUTPUT_EXTENSION})

set_target_properties(micblendershared PROPERTIES EXPORT_NAME shared)
set_target_properties(micblender PROPERTIES EXPORT_NAME module)
# A module is loaded, not linked: a host reads <micblender/plugin/micblender.h>
# from here and the module's path from $<TARGET_FILE:micblender::module>.
target_include_directories(micblender INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS micblendershared micblender EXPORT micblender
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${MICBLENDER_MODULEDIR} COMPONENT runtime)
install(FILES $<TARGET_OBJECTS:micblenderallocation> DESTINATION ${MICBLENDER_OBJECTDIR}
  RENAME ${MICBLENDER_ALLOCATIONOBJECT} COMPONENT development)
if(TARGET micblender-host)
  install(TARGETS micblender-host RUNTIME DESTINATION ${MICBLENDER_MODULEDIR} COMPONENT runtime)
  if(NOT WIN32)
    # Where a copy of the host elsewhere finds the installed module: a path
    # of the installed system, never one of the build tree.
    set(moduledir ${MICBLENDER_MODULEDIR})
    if(NOT IS_ABSOLUTE ${moduledir})
      set(moduledir ${CMAKE_INSTALL_PREFIX}/${moduledir})
    endif()
    target_compile_definitions(micblender-host PRIVATE MICBLENDER_HOST_MODULEDIR="${moduledir}/")
    file(RELATIVE_PATH target ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/micblender/micblender-host)
    set(bindir ${CMAKE_INSTALL_BINDIR})
    if(NOT IS_ABSOLUTE ${bindir})
      set(bindir "\${CMAKE_INSTALL_PREFIX}/${bindir}")
    endif()
    install(CODE "
      set(link \"\$ENV{DESTDIR}${bindir}/micblender-host\")
      message(STATUS \"Installing: \${link} -> ${target}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${bindir}\")
      file(CREATE_LINK ${target} \${link} SYMBOLIC)" COMPONENT runtime)
  endif()
endif()

# The public headers: installed in their folders, and the API reference's
# input (cmake/apireference.cmake). The headers only the library's own
# sources include stay out.
file(GLOB MICBLENDER_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/mod/*.h ${PROJECT_SOURCE_DIR}/shared/*.h)
foreach(header rawinflate.h wrapperstream.h zlibversion.h)
  list(REMOVE_ITEM MICBLENDER_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/shared/${header})
endforeach()
list(APPEND MICBLENDER_PUBLIC_HEADERS ${CMAKE_BINARY_DIR}/generated/shared/version.h
  ${PROJECT_SOURCE_DIR}/platform/platform.h ${PROJECT_SOURCE_DIR}/plugin/micblender.h)
foreach(header ${MICBLENDER_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  install(FILES ${header} DESTINATION ${MICBLENDER_INCLUDEDIR}/${folder} COMPONENT development)
endforeach()
install(FILES README.md LICENSE THIRD-PARTY-NOTICES DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime FILES_MATCHING PATTERN "*.md")

# The library's dependencies. The config file makes micblender::dep_<name>
# for each. In micblender.pc a dependency whose header the library's include
# is required; the others are only linked: their libraries go in Libs, since
# the library is static and every program needs them, what their own static
# forms need in Libs.private, and their compile flags nowhere.
set(MICBLENDER_CONFIG_DEPENDENCIES "")
set(MICBLENDER_PCREQUIRES "")
set(MICBLENDER_PCLIBS "")
set(MICBLENDER_PCLIBSPRIVATE "")
foreach(dependency ${MICBLENDER_DEPENDENCIES})
  string(REPLACE ":" ";" dependency ${dependency})
  list(GET dependency 0 scope)
  list(GET dependency 1 name)
  list(GET dependency 2 module)
  string(TOLOWER ${name} lower)
  string(APPEND MICBLENDER_CONFIG_DEPENDENCIES "micblender_dependency(${lower} ${module})\n")
  if(scope STREQUAL "PUBLIC")
    list(APPEND MICBLENDER_PCREQUIRES ${module})
  else()
    list(APPEND MICBLENDER_PCLIBS ${${name}_LDFLAGS})
    list(APPEND MICBLENDER_PCLIBSPRIVATE ${${name}_STATIC_LDFLAGS})
  endif()
endforeach()
# The linker's own directories need no -L (pkg-config leaves them out too).
foreach(dir ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
  list(REMOVE_ITEM MICBLENDER_PCLIBS -L${dir})
  list(REMOVE_ITEM MICBLENDER_PCLIBSPRIVATE -L${dir})
endforeach()
foreach(var MICBLENDER_PCREQUIRES MICBLENDER_PCLIBS MICBLENDER_PCLIBSPRIVATE)
  list(JOIN ${var} " " ${var})
endforeach()

install(EXPORT micblender NAMESPACE micblender:: FILE micblenderTargets.cmake
  DESTINATION ${MICBLENDER_PACKAGEDIR} COMPONENT development)
configure_package_config_file(cmake/micblenderConfig.cmake.in micblenderConfig.cmake
  INSTALL_DESTINATION ${MICBLENDER_PACKAGEDIR} PATH_VARS MICBLENDER_OBJECTDIR)
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(micblenderConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/micblenderConfig.cmake ${CMAKE_BINARY_DIR}/micblenderConfigVersion.cmake
  DESTINATION ${MICBLENDER_PACKAGEDIR} COMPONENT development)

# The pkg-config files find the prefix from their own place, so an install
# with `cmake --install --prefix` elsewhere still describes itself.
function(micblender_pcpath var dir)
  if(IS_ABSOLUTE ${dir})
    set(${var} ${dir} PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
set(MICBLENDER_PCDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${MICBLENDER_PCDIR})
  set(MICBLENDER_PCPREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH up /prefix/${MICBLENDER_PCDIR} /prefix)
  string(REGEX REPLACE "/$" "" up ${up})
  set(MICBLENDER_PCPREFIX "\${pcfiledir}/${up}")
endif()
micblender_pcpath(MICBLENDER_PCLIBDIR ${CMAKE_INSTALL_LIBDIR})
micblender_pcpath(MICBLENDER_PCINCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
micblender_pcpath(MICBLENDER_PCMODULEDIR ${MICBLENDER_MODULEDIR})
micblender_pcpath(MICBLENDER_PCOBJECTDIR ${MICBLENDER_OBJECTDIR})
foreach(name micblender micblender-allocation)
  configure_file(cmake/${name}.pc.in ${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${name}.pc DESTINATION ${MICBLENDER_PCDIR} COMPONENT development)
endforeach()

if(NOT WIN32)
  include(cmake/debian.cmake)
endif()
