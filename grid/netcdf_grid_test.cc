#include "grid/netcdf_grid.h"
