dosarix_add_bench(bench_sheet SOURCES bench_sheet.cpp benchutil.h
  LIBS dosarix_residents dosarix_excel)
target_compile_definitions(bench_sheet PRIVATE
  DOSARIX_TEMPLATE="${CMAKE_BINARY_DIR}/templates/print.xls")
add_dependencies(bench_sheet dosarix_print_template)
