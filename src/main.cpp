/*
 * Program entry point; all start-up and running happen inside veltrin_lib::run.
 */
#include "app/startup.hpp"

int main() { veltrin_lib::run(); }
