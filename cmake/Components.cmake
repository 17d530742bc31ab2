# pelmo_add_components(<folder>... [WHEN <variable>]): the one way a folder
# joins the build. Each folder is named relative to the calling
# CMakeLists.txt and must hold a CMakeLists.txt of its own: a misspelt or
# missing folder stops the configuration. WHEN names a variable that
# decides whether the folders are built in this configuration; they count
# as listed either way.
#
# A list must also be complete: when the calling file has been read, every
# folder beside a listed one that holds a CMakeLists.txt must have been
# listed too, so that a new folder is never silently left out.
#
# Folders never depend on the order in which they are added: whatever one
# folder places for others (paths, tools, helpers) is set in cmake/ before
# any folder is read. PELMO_COMPONENT_ORDER=reversed adds every list
# backwards, which scripts/check-components.sh uses to show it.
set(PELMO_COMPONENT_ORDER listed CACHE STRING "Order in which component folders are added: listed or reversed")
set_property(CACHE PELMO_COMPONENT_ORDER PROPERTY STRINGS listed reversed)

function(pelmo_add_components)
  cmake_parse_arguments(_pelmo "" "WHEN" "" ${ARGN})
  set(_pelmo_folders ${_pelmo_UNPARSED_ARGUMENTS})
  foreach(_pelmo_folder IN LISTS _pelmo_folders)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_pelmo_folder}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} lists the component folder '${_pelmo_folder}', "
                          "but there is no ${CMAKE_CURRENT_SOURCE_DIR}/${_pelmo_folder}/CMakeLists.txt")
    endif()
    set_property(DIRECTORY APPEND PROPERTY PELMO_LISTED_COMPONENTS ${_pelmo_folder})
  endforeach()

  get_property(_pelmo_deferred DIRECTORY PROPERTY PELMO_COMPONENT_CHECK_DEFERRED)
  if(NOT _pelmo_deferred)
    set_property(DIRECTORY PROPERTY PELMO_COMPONENT_CHECK_DEFERRED TRUE)
    cmake_language(DEFER CALL _pelmo_check_component_list)
  endif()

  if(_pelmo_WHEN AND NOT ${_pelmo_WHEN})
    return()
  endif()
  if(PELMO_COMPONENT_ORDER STREQUAL "reversed")
    list(REVERSE _pelmo_folders)
  elseif(NOT PELMO_COMPONENT_ORDER STREQUAL "listed")
    message(FATAL_ERROR "PELMO_COMPONENT_ORDER is '${PELMO_COMPONENT_ORDER}': listed or reversed")
  endif()
  foreach(_pelmo_folder IN LISTS _pelmo_folders)
    add_subdirectory(${_pelmo_folder})
  endforeach()
endfunction()

# Every folder beside a listed one that has a CMakeLists.txt is listed.
function(_pelmo_check_component_list)
  get_property(listed DIRECTORY PROPERTY PELMO_LISTED_COMPONENTS)
  set(parents "")
  foreach(folder IN LISTS listed)
    get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR}/${folder} DIRECTORY)
    list(APPEND parents ${parent})
  endforeach()
  list(REMOVE_DUPLICATES parents)
  foreach(parent IN LISTS parents)
    file(GLOB children LIST_DIRECTORIES true ${parent}/*)
    foreach(child IN LISTS children)
      if(NOT EXISTS ${child}/CMakeLists.txt)
        continue()
      endif()
      file(RELATIVE_PATH folder ${CMAKE_CURRENT_SOURCE_DIR} ${child})
      if(NOT folder IN_LIST listed)
        message(FATAL_ERROR "${child} has a CMakeLists.txt but is not a listed component: "
                            "add '${folder}' to the pelmo_add_components list in ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt")
      endif()
    endforeach()
  endforeach()
endfunction()
