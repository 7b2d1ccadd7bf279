# The UI script engine's test player and whole-player host, for the UI tests
# and the stage benchmark.
find_package(GTest REQUIRED)
add_library(halden_lumo_test_player STATIC
  ${CMAKE_CURRENT_LIST_DIR}/lumo_test_player.cpp ${CMAKE_CURRENT_LIST_DIR}/lumo_fake_stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lumo_fake_xml.cpp)
target_link_libraries(halden_lumo_test_player PUBLIC lumo GTest::gtest)
add_library(halden_lumo_host STATIC ${CMAKE_CURRENT_LIST_DIR}/lumo_host.cpp)
target_link_libraries(halden_lumo_host PUBLIC halden_lumo_test_player lumoasm_core platform_kernel)
