// The inverse DCT butterfly on eight lanes of any type with wrapping + and -
// and arithmetic >>: the scalar form and every vector form share it. No
// include guard: it is included inside each target's namespace.

template <class T>
inline void IdctButterfly(const T* x, T* y) {
  const T s = x[1] + x[7], d = x[1] - x[7];
  const T t = s + x[3], u = s - x[3];
  const T p = d + x[5], w = d - x[5];
  const T u1 = (u >> 3) - (u >> 7);
  const T u2 = u1 + ((u1 - (u >> 11)) >> 1);
  const T w1 = (w >> 3) - (w >> 7);
  const T w2 = w1 + ((w1 - (w >> 11)) >> 1);
  const T t1 = (t >> 9) - t;
  const T r = (t1 >> 2) - t1 + (p >> 1);
  const T v1 = (p >> 9) - p;
  const T q3 = (v1 >> 2) - v1 - (t >> 1);
  const T q2 = u - u1 - w2;
  const T q1 = u2 + w - w1;
  const T a2 = x[2] + (x[2] >> 5), b2 = a2 - (a2 >> 2), c2 = (x[2] >> 4) + (a2 >> 2);
  const T a6 = x[6] + (x[6] >> 5), b6 = a6 - (a6 >> 2), c6 = (x[6] >> 4) + (a6 >> 2);
  const T e = b2 + c6, f = c2 - b6;
  const T g = x[0] + x[4], h = x[0] - x[4];
  const T k0 = g + e, k1 = h + f, k2 = h - f, k3 = g - e;
  y[0] = k0 + r, y[7] = k0 - r;
  y[1] = k1 + q1, y[6] = k1 - q1;
  y[2] = k2 + q2, y[5] = k2 - q2;
  y[3] = k3 + q3, y[4] = k3 - q3;
}
