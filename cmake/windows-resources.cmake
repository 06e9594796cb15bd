# Windows resources for a program of this project: the icon Explorer and the Start menu show,
# version information (the file's Properties and the installer read it) and a manifest asking
# for the common controls 6, per-monitor DPI awareness and no elevation.
#
#   wavelark_windows_resources(TARGET "Description shown in the file's properties")
#
# Does nothing on other systems, so callers need no test of their own.
function(wavelark_windows_resources target description)
  if(NOT WAVELARK_OS STREQUAL windows)
    return()
  endif()
  set(resource_description "${description}")
  set(resource_file_name "${target}.exe")
  set(resource_icon "${CMAKE_SOURCE_DIR}/assets/icon.ico")
  set(resource_manifest "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  # Windows wants four numbers; the project names two or three.
  set(resource_version_numbers "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(number "${PROJECT_VERSION_${part}}")
    if(number STREQUAL "")
      set(number 0)
    endif()
    list(APPEND resource_version_numbers ${number})
  endforeach()
  string(REPLACE ";" "," resource_version_commas "${resource_version_numbers}")
  string(REPLACE ";" "." resource_version_dots "${resource_version_numbers}")
  set(resource_version_text "${PROJECT_VERSION}")

  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows.manifest.in ${resource_manifest} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows-resources.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # windres reads the icon and the manifest itself: a change to either must rebuild.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
                              OBJECT_DEPENDS "${resource_icon};${resource_manifest}")
endfunction()
