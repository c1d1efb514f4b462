# The review of ingredient links over large catalogues (the first start's notice, F7).
dosarix_add_bench(bench_linkreview SOURCES bench_linkreview.cpp benchutil.h
  LIBS dosarix_drugs dosarix_medication dosarix_ui)
