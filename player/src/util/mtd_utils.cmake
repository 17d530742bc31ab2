add_library(fw_mtd STATIC ${CMAKE_CURRENT_LIST_DIR}/mtd_utils.cpp)
target_include_directories(fw_mtd PUBLIC ${CMAKE_CURRENT_LIST_DIR})
