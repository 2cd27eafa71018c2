# The library's dependencies as the installed package names them. In the
# tree the library links pkg-config's targets (PkgConfig::SDL); installed, it
# links micblender::dep_sdl and the like, which the package's config file
# makes from pkg-config itself, so a program's own targets of any name never
# stand in for them. micblender.pc takes the same list.
#   micblender_dependency(target PUBLIC|PRIVATE NAME module)
# NAME is the prefix pkg_check_modules found the module under; PUBLIC when
# the library's headers include the dependency's, PRIVATE when only its code
# links it.
set(MICBLENDER_DEPENDENCIES "")
function(micblender_dependency target scope name module)
  string(TOLOWER ${name} lower)
  target_link_libraries(${target} ${scope}
    $<BUILD_INTERFACE:PkgConfig::${name}> $<INSTALL_INTERFACE:micblender::dep_${lower}>)
  set(MICBLENDER_DEPENDENCIES ${MICBLENDER_DEPENDENCIES} "${scope}:${name}:${module}" PARENT_SCOPE)
endfunction()
