# Georeferencing: the accuracy report of the quadratic fit on a Mercator
# chart (a program that prints a table), and the speed of the fit.
add_executable(georef_accuracy ${CMAKE_CURRENT_SOURCE_DIR}/georef_accuracy.cpp)
target_link_libraries(georef_accuracy PRIVATE tesserin_georef tesserin_chart_api tesserin_warnings)

add_executable(georef_bench ${CMAKE_CURRENT_SOURCE_DIR}/georef_bench.cpp)
target_link_libraries(georef_bench PRIVATE tesserin_georef benchmark::benchmark_main
                      tesserin_warnings)
