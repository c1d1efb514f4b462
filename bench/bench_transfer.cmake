dosarix_add_bench(bench_transfer SOURCES bench_transfer.cpp benchutil.h
  LIBS dosarix_residents dosarix_excel dosarix_ui)
