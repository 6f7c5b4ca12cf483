# The Windows programs: the UTF-8 code-page manifest in every program, and the install layout of
# the zip and the installer (everything in one folder, the libraries beside the programs).
# Included by the top-level CMakeLists.txt, after every target exists.
set(TAPEWELL_WINDOWS ${PROJECT_SOURCE_DIR}/packaging/windows)

foreach(program tapewell-cli zaru-disk)
  target_sources(${program} PRIVATE ${TAPEWELL_WINDOWS}/console.rc)
endforeach()

install(TARGETS ${TAPEWELL_PROGRAMS} RUNTIME DESTINATION .)
install(TARGETS VOZaza ZARU RUNTIME DESTINATION . LIBRARY DESTINATION . ARCHIVE EXCLUDE_FROM_ALL)
