/*
 * Builds, combines, applies and inverts 2-D affine transforms held as six floats. The factories
 * start from the identity and overwrite only the fields they need, and Multiply chains the
 * results, its right operand acting first.
 */
#include "brisel/source/common/Brisel.Matrix.h"

#include <cmath>
#include <numbers>

TBriselMatrix TBriselMatrix::Multiply(const TBriselMatrix& O) const {
  TBriselMatrix R;
  R.A = A * O.A + C * O.B;
  R.B = B * O.A + D * O.B;
  R.C = A * O.C + C * O.D;
  R.D = B * O.C + D * O.D;
  R.E = A * O.E + C * O.F + E;
  R.F = B * O.E + D * O.F + F;
  return R;
}

void TBriselMatrix::Apply(float& X, float& Y) const {
  // Both inputs are saved first, because the new Y needs the old X.
  const float OX = X, OY = Y;
  X = A * OX + C * OY + E;
  Y = B * OX + D * OY + F;
}

bool TBriselMatrix::Invert(TBriselMatrix& Inverse) const {
  const float Det = A * D - C * B;
  // Written as a negated >= so that a NaN determinant is refused too.
  if (!(std::fabs(Det) >= 1e-9f)) return false;
  // Inverse must be another object than this one: A is overwritten here but read again for D.
  Inverse.A = D / Det;
  Inverse.B = -B / Det;
  Inverse.C = -C / Det;
  Inverse.D = A / Det;
  Inverse.E = (F * C - E * D) / Det;
  Inverse.F = (E * B - F * A) / Det;
  return true;
}

TBriselMatrix TBriselMatrix::CreateTranslate(float TX, float TY) {
  TBriselMatrix M;
  M.E = TX;
  M.F = TY;
  return M;
}

TBriselMatrix TBriselMatrix::CreateScale(float SX, float SY) {
  TBriselMatrix M;
  M.A = SX;
  M.D = SY;
  return M;
}

TBriselMatrix TBriselMatrix::CreateRotate(float Degrees) {
  const float Rad = Degrees * static_cast<float>(std::numbers::pi / 180.0);
  TBriselMatrix M;
  M.A = std::cos(Rad);
  M.B = std::sin(Rad);
  M.C = -M.B;
  M.D = M.A;
  return M;
}

TBriselMatrix TBriselMatrix::CreateRotateAt(float Degrees, float CX, float CY) {
  // Read right to left: centre to origin, rotate, move back. With 90 degrees about (1, 0), (2, 0)
  // goes to (1, 0), (0, 1), then (1, 1).
  return CreateTranslate(CX, CY).Multiply(CreateRotate(Degrees)).Multiply(CreateTranslate(-CX, -CY));
}

TBriselMatrix TBriselMatrix::CreateSkew(float AX, float AY) {
  const float ToRad = static_cast<float>(std::numbers::pi / 180.0);
  TBriselMatrix M;
  M.C = std::tan(AX * ToRad);
  M.B = std::tan(AY * ToRad);
  return M;
}
