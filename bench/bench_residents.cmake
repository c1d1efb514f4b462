dosarix_add_bench(bench_residents SOURCES bench_residents.cpp benchutil.h
  LIBS dosarix_residents dosarix_ui)
# The medication history: saving a resident's lines and opening the F7 window.
dosarix_add_bench(bench_history SOURCES bench_history.cpp benchutil.h
  LIBS dosarix_residents dosarix_medication dosarix_ui)
