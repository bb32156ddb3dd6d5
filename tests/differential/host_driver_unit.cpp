// The test host of the end-to-end tests, built into this program as well.
#include "endtoend/host_driver.cpp"
