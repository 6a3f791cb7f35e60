// Entry of the tidora command-line tool.

#include "tidora/BM.h"
#include "tidora/StandardOutput.h"

int main(int argc, char** argv) {
    tidora::cli::StandardOutput out;
    return tidora::cli::BM::main(argc, argv, out);
}
