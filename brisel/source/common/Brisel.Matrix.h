// TBriselMatrix: the 2-D affine transform in the order of CSS/SVG matrix(a, b, c, d, e, f).
// A point (x, y) maps to (A·x + C·y + E, B·x + D·y + F); single precision as stored.
#pragma once

struct TBriselMatrix {
  float A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

  static TBriselMatrix Identity() { return TBriselMatrix{}; }
  // This · Other: applying the result applies Other first, then this matrix.
  TBriselMatrix Multiply(const TBriselMatrix& Other) const;
  void Apply(float& X, float& Y) const;
  // False (Inverse untouched) when |det| < 1e-9.
  bool Invert(TBriselMatrix& Inverse) const;

  static TBriselMatrix CreateTranslate(float TX, float TY);
  static TBriselMatrix CreateScale(float SX, float SY);
  // Positive angles turn the x axis towards the y axis (clockwise on a y-down screen).
  static TBriselMatrix CreateRotate(float Degrees);
  static TBriselMatrix CreateRotateAt(float Degrees, float CX, float CY);
  // The matrix of CSS skew(ax, ay), angles in degrees.
  static TBriselMatrix CreateSkew(float AX, float AY);
};
