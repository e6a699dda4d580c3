# Embeds every file under resources/ into the program as a byte array, reachable by its
# relative path through HwFindResource (resources/Resources.h). Regenerated when a file changes.
file(GLOB_RECURSE HW_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/data/*)
set(HW_RESOURCE_CPP ${CMAKE_BINARY_DIR}/generated/ResourceData.cpp)
add_custom_command(
  OUTPUT ${HW_RESOURCE_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${HW_RESOURCE_CPP} -DROOT=${CMAKE_SOURCE_DIR}/resources/data
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
  DEPENDS ${HW_RESOURCE_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
  COMMENT "Embedding resources")
add_library(hw_resources STATIC ${CMAKE_SOURCE_DIR}/resources/Resources.cpp ${HW_RESOURCE_CPP})
hw_include_root(hw_resources PUBLIC resources)
