# install.cmake - where `cmake --install` puts the library, and the Debian
# package CPack makes of the same tree.
#
# Regina loads an add-on from the folder it was built with (the one holding
# its own libregutil.so) before any environment variable or ld.so path is
# consulted, so the library goes there and nowhere else; the folder is found
# next to the installed Regina library at configure time and can be set with
# -DZARQUIL_ADDON_DIR=... . Without an explicit prefix the install prefix is
# Regina's own, so the add-on folder, share/doc and the package agree.

find_program(REGINA_CONFIG regina-config)
set(REGINA_PREFIX /usr)
if(REGINA_CONFIG)
  execute_process(COMMAND ${REGINA_CONFIG} --prefix OUTPUT_VARIABLE REGINA_PREFIX
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "${REGINA_PREFIX}" CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

if(NOT ZARQUIL_ADDON_DIR)
  get_filename_component(regina_libdir "${REGINA_LIBRARY}" REALPATH)
  get_filename_component(regina_libdir "${regina_libdir}" DIRECTORY)
  file(GLOB regutil "${regina_libdir}/*/libregutil.so" "${regina_libdir}/*/*/libregutil.so")
  if(regutil)
    # More than one Regina version's folder: the highest is the one in use.
    list(SORT regutil COMPARE NATURAL ORDER DESCENDING)
    list(GET regutil 0 regutil)
    get_filename_component(addon_dir "${regutil}" DIRECTORY)
  else()
    message(WARNING "no libregutil.so next to ${REGINA_LIBRARY}: installing into "
                    "${regina_libdir}, found through the ld.so path only")
    set(addon_dir "${regina_libdir}")
  endif()
  set(ZARQUIL_ADDON_DIR "${addon_dir}" CACHE PATH "Regina's add-on folder")
endif()

# Relative to the prefix when under it, so that the package relocates it.
file(RELATIVE_PATH addon_destination "${CMAKE_INSTALL_PREFIX}" "${ZARQUIL_ADDON_DIR}")
if(addon_destination MATCHES "^\\.\\./")
  set(addon_destination "${ZARQUIL_ADDON_DIR}")
endif()

set_target_properties(zarquil PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS zarquil LIBRARY DESTINATION "${addon_destination}")
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The reference the build made (ZARQUIL_REFERENCE_FILES): its HTML pages,
# and its manual page where man finds it.
install(FILES ${ZARQUIL_REFERENCE_HTML} DESTINATION ${CMAKE_INSTALL_DOCDIR}/reference)
install(FILES ${ZARQUIL_REFERENCE_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN "*-out.*" EXCLUDE PATTERN "__pycache__" EXCLUDE)

# The package's dependencies come from the libraries the built file links
# against (dpkg-shlibdeps), so they are the Debian names of this machine's
# libxml2, libxslt, libcurl and Regina. The examples need the interpreter itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarquil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarquil developers <zarquil@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XML for Regina REXX programs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "External functions that give Regina REXX programs XML and HTML parsing,\n\
tree editing, XPath, XSLT, XML Schema validation and HTTP/FTP fetching.")
# A package lives under Regina's prefix whatever this build's prefix is.
set(CPACK_PACKAGING_INSTALL_PREFIX "${REGINA_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS regina-rexx)
set(CPACK_STRIP_FILES ON)
include(CPack)
