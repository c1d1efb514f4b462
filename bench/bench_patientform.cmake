# The resident form at no drugs, 50,000 and 500,000: opened, and keys in its quick-add box.
dosarix_add_bench(bench_patientform SOURCES bench_patientform.cpp benchutil.h benchwindows.h
  LIBS dosarix_residents dosarix_ui)
