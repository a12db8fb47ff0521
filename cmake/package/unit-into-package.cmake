# Run by CPack once it has made the package: puts the service's unit, set
# aside by unit-in-lib.cmake, into /lib/systemd/system of each package with
# dpkg-deb, and enters it in the package's md5sums and installed size.  The shell handles the
# unit's file name, whose backslashes CMake's own file commands would take
# for folder separators too.
set(_aside "${CPACK_TEMPORARY_INSTALL_DIRECTORY}.units")
if(NOT EXISTS "${_aside}/lib/systemd/system")
  message(FATAL_ERROR "the service's unit was not set aside in ${_aside}")
endif()
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND sh -ec [[
      deb=$1 aside=$2 tree=$1.tree
      rm -rf "$tree"
      dpkg-deb -R "$deb" "$tree"
      cp -a "$aside/lib" "$tree/"
      # The sum and the name as they are (md5sum itself would escape the
      # backslashes of the name).
      (cd "$tree" && find lib/systemd -type f | while IFS= read -r f; do
        printf '%s  %s\n' "$(md5sum <"$f" | cut -d' ' -f1)" "$f"
      done >>DEBIAN/md5sums)
      size=$(du -s -k --exclude=DEBIAN "$tree" | cut -f1)
      sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$tree/DEBIAN/control"
      dpkg-deb --root-owner-group --build "$tree" "$deb" >/dev/null
      rm -rf "$tree"
    ]] unit-into-package "${_deb}" "${_aside}"
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "putting the unit into ${_deb} failed: ${_rc}")
  endif()
endforeach()
