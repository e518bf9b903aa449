# Run by CPack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# The debug-symbols package that CPackDeb makes lists its files in md5sums by
# the paths of CPack's staging folder, and carries no documentation folder:
# dpkg and lintian then find files missing from md5sums and no copyright.
# This remakes each .ddeb with md5sums over its own paths and, as Debian's
# debug-symbols packages do, usr/share/doc/<package>-dbgsym as a link to
# the main package's folder, whose copyright and changelog cover it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  get_filename_component(name ${package} NAME)
  string(REGEX REPLACE "-dbgsym_.*$" "" main_package ${name})
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/ddeb-tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${main_package} ${tree}/usr/share/doc/${main_package}-dbgsym SYMBOLIC)
  execute_process(
    COMMAND sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums"
    WORKING_DIRECTORY ${tree}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
