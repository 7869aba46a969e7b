# install.cmake - where `cmake --install` puts the library, and the Debian
# package CPack makes of the same tree.
#
# Regina loads an add-on from the folder it was built with (the one holding
# its own libregutil.so) before any environment variable or ld.so path is
# consulted, so the library goes there and nowhere else; the folder is found
# next to the installed Regina library at configure time and can be set with
# -DZARQUIL_ADDON_DIR=... . Without an explicit prefix the install prefix is
# Regina's own, so the add-on folder, share/doc and the package agree.
#
# ooRexx loads an external function library by its name (libzarquil.so)
# through the dynamic linker, which looks in the folders its own library
# names first ($ORIGIN/../lib of librexx.so): the library goes into the
# folder of the librexx.so it was built against, the install prefix
# defaulting to that installation's. No package is made for ooRexx, which
# no Debian package provides.

if(ZARQUIL_HOST STREQUAL "ooRexx")
  get_filename_component(oorexx_libdir "${OOREXX_LIBRARY}" REALPATH)
  get_filename_component(oorexx_libdir "${oorexx_libdir}" DIRECTORY)
  get_filename_component(HOST_PREFIX "${oorexx_libdir}" DIRECTORY)
  if(NOT ZARQUIL_ADDON_DIR)
    set(ZARQUIL_ADDON_DIR "${oorexx_libdir}" CACHE PATH "The folder ooRexx's librexx.so is in")
  endif()
else()
  find_program(REGINA_CONFIG regina-config)
  set(HOST_PREFIX /usr)
  if(REGINA_CONFIG)
    execute_process(COMMAND ${REGINA_CONFIG} --prefix OUTPUT_VARIABLE HOST_PREFIX
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "${HOST_PREFIX}" CACHE PATH "Install prefix" FORCE)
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

# The package's Maintainer, taken as Debian's own tools (dch) take it:
# DEBFULLNAME (else NAME) and DEBEMAIL (else EMAIL, which may also be
# "Name <address>"); -DZARQUIL_MAINTAINER="Name <address>" overrides both.
# The default names the project at a reserved domain that reaches nobody:
# whoever publishes a package names a real address.
set(ZARQUIL_MAINTAINER "" CACHE STRING
    "The package's Maintainer, \"Name <address>\"; empty: from DEBFULLNAME and DEBEMAIL")
set(maintainer_form "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$")
set(ZARQUIL_PACKAGE_MAINTAINER "Zarquil developers <developers@zarquil.invalid>")
if(ZARQUIL_MAINTAINER)
  if(NOT ZARQUIL_MAINTAINER MATCHES "${maintainer_form}")
    message(FATAL_ERROR "ZARQUIL_MAINTAINER is not \"Name <address>\": ${ZARQUIL_MAINTAINER}")
  endif()
  set(ZARQUIL_PACKAGE_MAINTAINER "${ZARQUIL_MAINTAINER}")
else()
  set(maintainer_name "$ENV{DEBFULLNAME}")
  if(NOT maintainer_name)
    set(maintainer_name "$ENV{NAME}")
  endif()
  set(maintainer_address "$ENV{DEBEMAIL}")
  if(NOT maintainer_address)
    set(maintainer_address "$ENV{EMAIL}")
  endif()
  if(maintainer_address MATCHES "^(.*[^ ]) *<(.*)>$")
    if(NOT maintainer_name)
      set(maintainer_name "${CMAKE_MATCH_1}")
    endif()
    set(maintainer_address "${CMAKE_MATCH_2}")
  endif()
  if(NOT maintainer_name)
    set(maintainer_name "Zarquil developers")
  endif()
  if(maintainer_address)
    if("${maintainer_name} <${maintainer_address}>" MATCHES "${maintainer_form}")
      set(ZARQUIL_PACKAGE_MAINTAINER "${maintainer_name} <${maintainer_address}>")
    else()
      message(WARNING "the maintainer from the environment is not \"Name <address>\": "
                      "\"${maintainer_name} <${maintainer_address}>\"; the package names "
                      "${ZARQUIL_PACKAGE_MAINTAINER}")
    endif()
  endif()
endif()

# What Debian wants in share/doc for a package: the licence as a
# machine-readable copyright file (its text taken from LICENSE), and the
# release notes kept in NEWS.md as a changelog in Debian's format. Both are
# made when the build is configured, again whenever either source changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS.md
             ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.sh)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence's terms")
endif()
set(licence_holders "${CMAKE_MATCH_1}")
# Continuation lines of a field: each indented by a space, an empty one " .".
string(REPLACE "\n\n" "\n.\n" licence_terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " licence_terms " ${licence_terms}")
configure_file(cmake/copyright.in copyright @ONLY)
execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.sh ${PROJECT_SOURCE_DIR}/NEWS.md
                           ${PROJECT_NAME} "${ZARQUIL_PACKAGE_MAINTAINER}" ${PROJECT_BINARY_DIR}/changelog.gz
                RESULT_VARIABLE changelog_status)
if(NOT changelog_status EQUAL 0)
  message(FATAL_ERROR "NEWS.md: the package's changelog cannot be made from it")
endif()

# The manual page goes in compressed as Debian's tools compress it.
set(ZARQUIL_REFERENCE_MAN_GZ ${ZARQUIL_REFERENCE_MAN}.gz)
if(TARGET reference)
  add_custom_command(OUTPUT ${ZARQUIL_REFERENCE_MAN_GZ}
                     COMMAND gzip -9nkf ${ZARQUIL_REFERENCE_MAN}
                     DEPENDS ${ZARQUIL_REFERENCE_MAN} VERBATIM)
  add_custom_target(reference_man_gz ALL DEPENDS ${ZARQUIL_REFERENCE_MAN_GZ})
  add_dependencies(reference_man_gz reference)
endif()

set_target_properties(zarquil PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS zarquil LIBRARY DESTINATION "${addon_destination}")
install(FILES README.md ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The reference the build made (ZARQUIL_REFERENCE_FILES): its HTML pages,
# and its manual page where man finds it.
install(FILES ${ZARQUIL_REFERENCE_HTML} DESTINATION ${CMAKE_INSTALL_DOCDIR}/reference)
install(FILES ${ZARQUIL_REFERENCE_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN "*-out.*" EXCLUDE PATTERN "__pycache__" EXCLUDE)

# The package's dependencies come from the libraries the built file links
# against (dpkg-shlibdeps), so they are the Debian names of this machine's
# libxml2, libxslt, libcurl and Regina. The examples need the interpreter itself.
if(NOT ZARQUIL_HOST STREQUAL "Regina")
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarquil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZARQUIL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XML for Regina REXX programs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "External functions that give Regina REXX programs XML and HTML parsing,\n\
tree editing, XPath, XSLT, XML Schema validation and HTTP/FTP fetching.")
# A package lives under Regina's prefix whatever this build's prefix is.
set(CPACK_PACKAGING_INSTALL_PREFIX "${HOST_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS regina-rexx)
set(CPACK_STRIP_FILES ON)
include(CPack)
