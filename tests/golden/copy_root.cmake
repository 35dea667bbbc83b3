# Makes the folder the examples' golden runs start in: a copy of what they
# read from the repository root (fonts/, assets/, examples/media/), so that
# nothing they write lands in the repository.
#   cmake -DSOURCE=repository -DROOT=folder -P copy_root.cmake
file(REMOVE_RECURSE ${ROOT})
foreach(folder fonts assets examples/media)
  file(COPY ${SOURCE}/${folder}/ DESTINATION ${ROOT}/${folder})
endforeach()
