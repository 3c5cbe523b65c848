# What the packages hold and how they are named. Linux: a .tar.gz and a .deb
# with the module, the OpenFX bundle (in OFX/Plugins/, which under the .deb's
# /usr is where compositors on Linux look), the command line (and the desktop
# host when it is built), the sample scene and the man page. Windows (the cross build): a zip with
# Merivane.aex, the install note and the notices of the statically linked
# MinGW runtime. `scripts/package.sh` makes them all.
set(CPACK_PACKAGE_NAME merivane)
set(CPACK_PACKAGE_VENDOR "Ardenfold")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Paint-based distortion effect for a compositing host, with its command line")
set(CPACK_PACKAGE_CONTACT "Ardenfold <${MV_SUPPORT_URL}>")
# Package contents carry no build time.
set(CPACK_ARCHIVE_THREADS 1)

if(WIN32)
  install(TARGETS Merivane LIBRARY DESTINATION . RUNTIME DESTINATION .)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/INSTALL.txt ${CMAKE_BINARY_DIR}/package/INSTALL.txt @ONLY)
  # The runtime linked statically into the module (libgcc, libstdc++, the
  # MinGW-w64 C runtime and winpthreads), with the licence texts as the
  # compiler's packages ship them.
  set(notices "Merivane.aex and the OpenFX plug-in (OFX\\Merivane.ofx.bundle) link the following runtime\nlibraries statically.\n\n")
  foreach(pkg gcc-mingw-w64-base mingw-w64-common)
    set(copyright /usr/share/doc/${pkg}/copyright)
    if(NOT EXISTS ${copyright})
      message(FATAL_ERROR "${copyright} is missing: the package's notices cannot be written")
    endif()
    file(READ ${copyright} text)
    string(APPEND notices "==== ${pkg} (Debian package of the MinGW-w64 toolchain) ====\n\n${text}\n")
  endforeach()
  if(MV_OFX)
    file(READ ${PROJECT_SOURCE_DIR}/third_party/openfx/LICENSE.md openfx_licence)
    string(APPEND notices "==== OpenFX plug-in support library (in Merivane.ofx) ====\n\n${openfx_licence}\n")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt "${notices}")
  install(FILES ${CMAKE_BINARY_DIR}/package/INSTALL.txt ${CMAKE_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt
          DESTINATION .)
  if(MV_OFX)
    install(DIRECTORY ${MV_OFX_BUNDLE} DESTINATION OFX USE_SOURCE_PERMISSIONS)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "Merivane-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS Merivane LIBRARY DESTINATION lib/merivane)
install(FILES $<TARGET_FILE_DIR:Merivane>/Merivane.pipl DESTINATION lib/merivane)
install(TARGETS merivane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(MV_OFX)
  install(DIRECTORY ${MV_OFX_BUNDLE} DESTINATION OFX/Plugins USE_SOURCE_PERMISSIONS)
  # The plug-in carries the OpenFX support library, whose licence asks for
  # its notice beside the binary.
  install(FILES ${PROJECT_SOURCE_DIR}/third_party/openfx/LICENSE.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/merivane
          RENAME OPENFX-LICENSE.md)
endif()
if(MV_BUILD_STUDIO)
  install(TARGETS merivane-studio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
file(GLOB MV_SAMPLE_FILES ${PROJECT_SOURCE_DIR}/samples/*)
install(FILES ${MV_SAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/merivane/samples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/merivane)

# The man page is made from the program's own help texts, so it cannot drift.
if(NOT MV_SANITIZE AND NOT MV_SANITIZE_THREAD)
  set(MV_MAN_PAGE ${CMAKE_BINARY_DIR}/man/merivane.1)
  add_custom_command(
    OUTPUT ${MV_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:merivane> -DOUTPUT=${MV_MAN_PAGE}
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/MvManPage.cmake
    DEPENDS merivane Merivane ${PROJECT_SOURCE_DIR}/cmake/MvManPage.cmake
    COMMENT "Writing the merivane man page from its help texts"
    VERBATIM)
  add_custom_target(mv_man_page ALL DEPENDS ${MV_MAN_PAGE})
  install(FILES ${MV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGE_FILE_NAME "merivane-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Merivane effect module with the merivane command line, which drives\n the module outside a compositing host, the OpenFX plug-in bundle for\n compositors (/usr/OFX/Plugins/Merivane.ofx.bundle) and a sample scene.")
include(CPack)
