/*
 * Turns the square pie into its diamond form through one constructor flag.
 */
#include "shapes/kaleido/QuoDiamPie.h"

QuoDiamPie::QuoDiamPie(TEngine* engine, TEffView* view) : QuoSqrPie(engine, view, true) {}
