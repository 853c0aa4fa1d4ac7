# Adds the estimator benchmark to a build of the whole project that was not
# asked for the benchmarks (run.sh passes it as CMAKE_PROJECT_vemzo_INCLUDE).
# The same target as CMakeLists.txt here; libvemzo is defined later on, which
# target_link_libraries allows.
add_executable(bench_models ${CMAKE_CURRENT_LIST_DIR}/models_bench.cpp)
target_link_libraries(bench_models PRIVATE libvemzo vemzo_warnings)
set_target_properties(bench_models PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-models)
