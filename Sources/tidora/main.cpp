// Entry of the tidora command-line tool.

#include "tidora/BM.h"

int main(int argc, char** argv) { return tidora::BM::main(argc, argv); }
