# Run by CPack before it packs the staged installation.  The service's unit
# goes where Debian packages ship their units, /lib/systemd/system (the
# install rules put it below the prefix, /usr/lib/systemd/system), so that
# the package owns it under the name systemd and dpkg know it by.  CPack's
# own archive writer, like CMake's file commands, takes the backslashes of
# that name (Velmora\x20PDP\x20Control\x20Service.service) for folder
# separators, so the unit waits beside the staged tree until the package is
# made (unit-into-package.cmake puts it in with dpkg-deb).
execute_process(
  COMMAND sh -ec [[
    staged=$1 aside=$1.units
    rm -rf "$aside"
    if [ -d "$staged/usr/lib/systemd" ]; then
      mkdir -p "$aside/lib"
      mv "$staged/usr/lib/systemd" "$aside/lib/systemd"
    fi
  ]] unit-in-lib "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "setting the unit aside failed: ${_rc}")
endif()
