# Both list windows at a hundred times a home's data, opened and typed into.
if(TARGET dosarix_drugs AND TARGET dosarix_residents)
  dosarix_add_bench(bench_lists SOURCES bench_lists.cpp benchutil.h
    LIBS dosarix_drugs dosarix_residents)
endif()
