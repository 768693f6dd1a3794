#include "lib.hpp"

int main() { veltrin_lib::run(); }
