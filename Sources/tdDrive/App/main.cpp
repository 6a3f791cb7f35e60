// The drive extension's program. It has no start-up code of its own: the File Provider layer's
// extension main makes the principal class the bundle's Info.plist names and serves the domain the
// program was started for.

#include "FileProvider/ExtensionMain.h"
#include "tdDrive/tdDrive.h"

int main(int argc, char** argv) {
    return tidora::FileProvider::extensionMain(argc, argv, tidora::drive::principalClasses());
}
