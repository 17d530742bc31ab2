# The common string, number and buffer library of the recovery program.
add_library(fw_common STATIC ${CMAKE_CURRENT_LIST_DIR}/common.cpp)
target_include_directories(fw_common PUBLIC ${CMAKE_CURRENT_LIST_DIR})
