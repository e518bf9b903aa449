// morvik-fits: a FITS image in Morvik in one command.
#include "fits/morvik_fits.h"

int main(int argc, char** argv) {
  return fits::morvik_fits_main(argc, argv);
}
