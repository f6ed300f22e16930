# The packages, each made by one command after configuring:
#   cmake --build build --target package          Debian package (POSIX build)
#   cmake --build build-windows --target package  Windows zip (cross build)
#   cmake --build build --target package_source   source archive
set(CPACK_PACKAGE_NAME smflat)
set(CPACK_PACKAGE_VENDOR "smflat")
set(CPACK_PACKAGE_CONTACT "smflat developers <smflat@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts format-1 Standard MIDI Files into format 0")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # What a Windows user downloads: the two programs and what to read, at the
  # archive's top, a component of its own so that nothing else goes in.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME smflat-${PROJECT_VERSION}-windows-x64)
  # Unpacked into a folder of the user's choice, the programs are right there.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  file(READ ${PROJECT_SOURCE_DIR}/doc/README-windows.txt smflat_windows_text)
  string(REPLACE "\n" "\r\n" smflat_windows_text "${smflat_windows_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/README-windows.txt "${smflat_windows_text}")
  install(TARGETS smflat smfinfo RUNTIME DESTINATION . COMPONENT windowszip EXCLUDE_FROM_ALL)
  install(FILES README.md LICENSE ${PROJECT_BINARY_DIR}/README-windows.txt DESTINATION .
          COMPONENT windowszip EXCLUDE_FROM_ALL)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};windowszip;/")
else()
  set(CPACK_GENERATOR DEB)
  # /usr for the Debian package alone; the source archive keeps its own layout.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packageprefix.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/smflat/smfkit")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "smflat merges the tracks of a format-1 file into the single track of\nformat 0, for players that accept only that; smfinfo shows what a file\nholds. With the smfkit library, its headers, CMake package and pkg-config file.")
  find_program(SMFKIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(SMFKIT_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME smflat-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/\\\\.cache/" "~$" "\\\\.swp$")

include(CPack)
