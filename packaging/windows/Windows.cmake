# The Windows programs: the UTF-8 code-page manifest in every program, and the install layout of
# the zip and the installer (everything in one folder, the libraries beside the programs).
# Included by the top-level CMakeLists.txt, after every target exists.
set(TAPEWELL_WINDOWS ${PROJECT_SOURCE_DIR}/packaging/windows)

foreach(program tapewell-cli zaru-disk)
  target_sources(${program} PRIVATE ${TAPEWELL_WINDOWS}/console.rc)
endforeach()

# The desktop program: its icon file packed from the icon's pictures, and its resource script
# (the icon, the manifest with the common controls of version 6, per-monitor DPI awareness and
# UTF-8 as the code page, the version).
if(TARGET tapewell)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(TAPEWELL_ICO ${CMAKE_BINARY_DIR}/generated/tapewell.ico)
  set(icon_pictures)
  foreach(size 16 24 32 48 64 128 256)
    list(APPEND icon_pictures ${PROJECT_SOURCE_DIR}/packaging/icons/tapewell-${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${TAPEWELL_ICO}
    COMMAND Python3::Interpreter ${TAPEWELL_WINDOWS}/make-ico.py ${TAPEWELL_ICO} ${icon_pictures}
    DEPENDS ${TAPEWELL_WINDOWS}/make-ico.py ${icon_pictures}
    COMMENT "Packing the application icon")
  add_custom_target(tapewell_icon DEPENDS ${TAPEWELL_ICO})
  configure_file(${TAPEWELL_WINDOWS}/tapewell.rc.in ${CMAKE_BINARY_DIR}/generated/tapewell.rc @ONLY)
  target_sources(tapewell PRIVATE ${CMAKE_BINARY_DIR}/generated/tapewell.rc)
  set_source_files_properties(${CMAKE_BINARY_DIR}/generated/tapewell.rc PROPERTIES
    OBJECT_DEPENDS "${TAPEWELL_ICO};${TAPEWELL_WINDOWS}/tapewell.manifest")
  add_dependencies(tapewell tapewell_icon)
endif()

install(TARGETS ${TAPEWELL_PROGRAMS} RUNTIME DESTINATION .)
install(TARGETS VOZaza ZARU RUNTIME DESTINATION . LIBRARY DESTINATION . ARCHIVE EXCLUDE_FROM_ALL)
