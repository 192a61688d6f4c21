# Installing: programs in bin/, our shared libraries in lib/stevanox/ (found through the
# programs' run path, relative to their own folder, so an installed tree may be moved), the
# resource module and data files in share/stevanox/, the manual page of svxcard made from its
# own help, and a desktop entry. `cpack -G DEB` packs the same tree.

set(SVX_LIBDIR lib/stevanox)
set(SVX_DATADIR share/stevanox)

set(svx_programs "")
foreach(program stevanox svxcard svxfind boxsim)
  if(TARGET ${program})
    list(APPEND svx_programs ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${SVX_LIBDIR}")
  endif()
endforeach()
set(svx_libraries "")
foreach(library svxplat quib32 frm32)
  if(TARGET ${library})
    list(APPEND svx_libraries ${library})
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

install(TARGETS ${svx_programs} RUNTIME DESTINATION bin)
install(TARGETS ${svx_libraries} LIBRARY DESTINATION ${SVX_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/res/SvxRes DESTINATION ${SVX_DATADIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${SVX_DATADIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/stevanox.desktop DESTINATION share/applications)

if(TARGET svxcard)
  set(svx_man ${CMAKE_BINARY_DIR}/man/svxcard.1)
  add_custom_command(OUTPUT ${svx_man}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/mkman.sh $<TARGET_FILE:svxcard> ${PROJECT_VERSION} > ${svx_man}
    DEPENDS svxcard ${CMAKE_SOURCE_DIR}/scripts/mkman.sh
    COMMENT "Manual page of svxcard from its help"
    VERBATIM)
  add_custom_target(svxcard_man ALL DEPENDS ${svx_man})
  install(FILES ${svx_man} DESTINATION share/man/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stevanox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Writes embroidery designs to machine memory cards through a serial card box")
set(CPACK_PACKAGE_CONTACT "Stevanox developers <stevanox@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The package's dependencies come from the libraries the programs link; ours are in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/plat ${CMAKE_BINARY_DIR}/quib ${CMAKE_BINARY_DIR}/frm)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installed tree, moved away from its prefix, runs on its own; the package's content does
# too (installing it into the system is left to scripts/check-deb.sh --install).
add_test(NAME install_tree COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-install.sh ${CMAKE_BINARY_DIR})
if(NOT SVX_SANITIZE)
  add_test(NAME deb_package COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-deb.sh ${CMAKE_BINARY_DIR})
  # Packing reads the same install tree: not at the same time as the install test.
  set_tests_properties(deb_package PROPERTIES RESOURCE_LOCK install_tree TIMEOUT 300)
endif()
