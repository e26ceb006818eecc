# The main window's device list at the scale of large sites, beside a plain
# Qt item view.
duz_benchmark(device_list SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_list_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_app Qt6::Widgets)
