# Both list windows at a hundred times a home's data, opened and typed into.
dosarix_add_bench(bench_lists SOURCES bench_lists.cpp benchutil.h benchwindows.h
  LIBS dosarix_drugs dosarix_residents dosarix_ui)
