# What stays in memory at a thousand times a home's data after every window closed.
dosarix_add_bench(bench_memory SOURCES bench_memory.cpp benchutil.h benchwindows.h
  LIBS dosarix_residents dosarix_drugs dosarix_ui)
