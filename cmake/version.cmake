# The project's one version, the top project() line, in the files built
# from it: the generated header shared/version.h with the call that answers
# it (an object of its own, which the library holds and the module links
# whole, so that the module carries the text though nothing in it asks; the
# host prints it), and on Windows a version resource.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in ${CMAKE_BINARY_DIR}/generated/shared/version.h @ONLY)
add_library(micblenderversion OBJECT ${CMAKE_SOURCE_DIR}/shared/version.cpp)
target_include_directories(micblenderversion PUBLIC $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>)
if(WIN32)
  enable_language(RC)
endif()

# micblender_versioninfo(target description): the target's version
# resource on Windows, nothing elsewhere.
function(micblender_versioninfo target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  set(filetype VFT_DLL)
  if(type STREQUAL "EXECUTABLE")
    set(filetype VFT_APP)
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE copyright REGEX "^Copyright" LIMIT_COUNT 1)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  target_sources(${target} PRIVATE ${rc})
endfunction()
