# Run by CPack before it packs the staged installation: the package's
# unit is the one its postinst writes by registering the service
# ("wallsvc Service" writes the same text to /etc/systemd/system), so the
# staged copy is left out.  (CPack cannot pack the unit's escaped file name.)
file(REMOVE_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/systemd")
