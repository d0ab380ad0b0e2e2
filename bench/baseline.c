/* Benchmark baseline only: the same measurement dialogue written plainly with C stdio
   (scanf "%lf", printf "%lf"; stdout fully buffered when it is not a terminal). */
#include <math.h>
#include <stdio.h>

/* Returns false at end of input, at text that is not a number, and at a negative or NaN reading,
   and main ends its loop on each of these. */
static int ask(const char *prompt, double *n) {
  printf("%s", prompt);
  return scanf("%lf", n) == 1 && *n >= 0;
}

static double sq(double x) { return x * x; }

int main(void) {
  const double Ustep = 1.5, Istep = 0.05, Izero = 6;
  double n, U1, I1, U2, I2;
  for (;;) {
    printf("\n");
    if (!ask("(k=1)  U'/1.5=", &n)) break;
    U1 = Ustep * n;
    if (!ask("(k=1)  I'/0.05 -6=", &n)) break;
    /* The reading counts from the sixth step: 4 gives 0.05 * (4 + 6) = 0.5. As ask refuses
       negative readings, I1 is at least about 0.3 and can be divided by. */
    I1 = Istep * (n + Izero);
    if (!ask("(k=2) U''/1.5=", &n)) break;
    U2 = Ustep * n;
    if (!ask("(k=2) I''/0.05 -6=", &n)) break;
    I2 = Istep * (n + Izero);
    printf(" U'=%lf (+/-) %lf\n", U1, Ustep);
    printf(" I'=%lf (+/-) %lf\n", I1, Istep);
    printf("U''=%lf (+/-) %lf\n", U2, Ustep);
    printf("I''=%lf (+/-) %lf\n", I2, Istep);
    /* Each uncertainty is the root of the summed squares of step times partial derivative; here
       the derivatives are I2 / I1^2 and 1 / I1 in magnitude. */
    printf("dI/I=%lf (+/-) %lf\n", 1 - I2 / I1, sqrt(sq(Istep * I2 / sq(I1)) + sq(Istep / I1)));
    printf("dU/U=%lf (+/-) %lf\n", U2 / U1 - 1, sqrt(sq(Ustep * U2 / sq(U1)) + sq(Ustep / U1)));
    printf("  R=%lf (+/-) %lf\n", U2 / I1, sqrt(sq(Istep * U2 / sq(I1)) + sq(Ustep / I1)));
    printf("1/R=%lf (+/-) %lf\n", I1 / U2, sqrt(sq(Ustep * I1 / sq(U2)) + sq(Istep / U2)));
    /* U1 and U2 both have a derivative of magnitude 1 / I1, hence the factor 2. */
    printf("ra=%lf (+/-) %lf\n", (U2 - U1) / I1,
           sqrt(Istep * Istep * sq((U2 - U1) / sq(I1)) + 2 * Ustep * Ustep * sq(1 / I1)));
    printf("rv=%lf (+/-) %lf\n", U2 / (I1 - I2),
           sqrt(Ustep * Ustep * sq(1 / (I1 - I2)) + 2 * Istep * Istep * sq(U2 / sq(I1 - I2))));
  }
  printf("\n");
  return 0;
}
