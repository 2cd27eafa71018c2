# The API reference of the public headers (MICBLENDER_PUBLIC_HEADERS, set by
# package.cmake) with docs/library.md as its front page, made by the target
# `docs` with Doxygen into api/html/ of the build tree. Every public name must be documented: a warning fails the
# target. The headers' plain comments reach Doxygen through
# cmake/doxygenfilter.py. Without Doxygen there is no such target.
find_package(Doxygen QUIET)
find_package(Python3 COMPONENTS Interpreter QUIET)
if(DOXYGEN_FOUND AND Python3_Interpreter_FOUND)
  set(MICBLENDER_DOXYGEN_OUTPUT ${CMAKE_BINARY_DIR}/api)
  list(JOIN MICBLENDER_PUBLIC_HEADERS " " MICBLENDER_DOXYGEN_INPUT)
  file(GLOB MICBLENDER_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
  configure_file(cmake/Doxyfile.in Doxyfile @ONLY)
  # The stamp is touched only when Doxygen succeeds, so a failed run is
  # run again.
  add_custom_command(OUTPUT ${MICBLENDER_DOXYGEN_OUTPUT}/doxygen.stamp
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${MICBLENDER_DOXYGEN_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MICBLENDER_DOXYGEN_OUTPUT}
    COMMAND Doxygen::doxygen ${CMAKE_BINARY_DIR}/Doxyfile
    COMMAND ${CMAKE_COMMAND} -E touch ${MICBLENDER_DOXYGEN_OUTPUT}/doxygen.stamp
    DEPENDS ${MICBLENDER_PUBLIC_HEADERS} ${MICBLENDER_GUIDES} ${CMAKE_BINARY_DIR}/Doxyfile
      ${PROJECT_SOURCE_DIR}/cmake/doxygenfilter.py
    COMMENT "API reference: ${MICBLENDER_DOXYGEN_OUTPUT}/html/index.html"
    VERBATIM)
  # Made by every build, and installed with the headers (the -dev package).
  add_custom_target(docs ALL DEPENDS ${MICBLENDER_DOXYGEN_OUTPUT}/doxygen.stamp)
  install(DIRECTORY ${MICBLENDER_DOXYGEN_OUTPUT}/html/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/micblender-dev/html
    COMPONENT development)
endif()
