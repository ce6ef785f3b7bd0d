#!/usr/bin/env python3
"""Writes the shipped stock files of this folder from the figures in FIGURES.

Each curve is modelled from a few figures read from the published
characteristic curves of the data sheet named with the stock: the minimum
density of each layer (the orange mask of a colour negative raises the
green- and blue-recording layers), the slope of the straight line (gamma),
the maximum density, the speed point (the log exposure at which the straight
line meets the minimum density) and the softness of toe and shoulder. The
density at log exposure x is

    T(x) = toe * ln(1 + exp(gamma * (x - speed) / toe))
    D(x) = dmin + R - shoulder * ln(1 + exp((R - T(x)) / shoulder)),  R = dmax - dmin

sampled every 0.2 log exposure over the stock's span. Run it again after
changing a figure: python3 stocks/make_stocks.py
"""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# One entry per layer: (dmin, gamma, dmax, speed, toe, shoulder).
FIGURES = [
    {
        "file": "cn-everyday-200.json", "catalogue": "film",
        "name": "Everyday 200 (Gold 200-class)", "process": "C-41",
        "span": (-3.0, 1.0),
        "layers": [(0.25, 0.62, 2.45, -2.45, 0.10, 0.20), (0.68, 0.64, 2.95, -2.45, 0.10, 0.20),
                   (0.92, 0.66, 3.25, -2.45, 0.10, 0.20)],
    },
    {
        "file": "cn-everyday-400.json", "catalogue": "film",
        "name": "Everyday 400 (UltraMax 400-class)", "process": "C-41",
        "span": (-3.4, 0.8),
        "layers": [(0.27, 0.64, 2.50, -2.80, 0.12, 0.20), (0.70, 0.66, 3.00, -2.80, 0.12, 0.20),
                   (0.95, 0.68, 3.30, -2.80, 0.12, 0.20)],
    },
    {
        "file": "cn-fine-grain-100.json", "catalogue": "film",
        "name": "Fine grain 100 (Ektar 100-class)", "process": "C-41",
        "span": (-2.8, 1.2),
        "layers": [(0.22, 0.70, 2.60, -2.25, 0.08, 0.18), (0.62, 0.72, 3.10, -2.25, 0.08, 0.18),
                   (0.85, 0.74, 3.40, -2.25, 0.08, 0.18)],
    },
    {
        "file": "cn-portrait-160.json", "catalogue": "film",
        "name": "Portrait 160 (Portra 160-class)", "process": "C-41",
        "span": (-3.0, 1.2),
        "layers": [(0.22, 0.56, 2.40, -2.55, 0.10, 0.22), (0.64, 0.57, 2.90, -2.55, 0.10, 0.22),
                   (0.86, 0.58, 3.20, -2.55, 0.10, 0.22)],
    },
    {
        "file": "cn-portrait-400.json", "catalogue": "film",
        "name": "Portrait 400 (Portra 400-class)", "process": "C-41",
        "span": (-3.4, 1.0),
        "layers": [(0.24, 0.57, 2.45, -2.95, 0.12, 0.22), (0.66, 0.58, 2.95, -2.95, 0.12, 0.22),
                   (0.90, 0.59, 3.25, -2.95, 0.12, 0.22)],
    },
    {
        "file": "cn-portrait-800.json", "catalogue": "film",
        "name": "Portrait 800 (Portra 800-class)", "process": "C-41",
        "span": (-3.6, 0.8),
        "layers": [(0.28, 0.60, 2.40, -3.20, 0.14, 0.20), (0.72, 0.61, 2.90, -3.20, 0.14, 0.20),
                   (0.98, 0.62, 3.20, -3.20, 0.14, 0.20)],
    },
    {
        "file": "cn-cine-50d.json", "catalogue": "film",
        "name": "Cine 50D daylight (Vision3 50D-class)", "process": "ECN-2",
        "span": (-2.6, 1.6),
        "layers": [(0.20, 0.56, 2.60, -2.05, 0.09, 0.25), (0.62, 0.57, 3.05, -2.05, 0.09, 0.25),
                   (0.82, 0.58, 3.30, -2.05, 0.09, 0.25)],
    },
    {
        "file": "cn-cine-250d.json", "catalogue": "film",
        "name": "Cine 250D daylight (Vision3 250D-class)", "process": "ECN-2",
        "span": (-3.2, 1.0),
        "layers": [(0.21, 0.57, 2.60, -2.75, 0.10, 0.25), (0.64, 0.58, 3.05, -2.75, 0.10, 0.25),
                   (0.85, 0.59, 3.30, -2.75, 0.10, 0.25)],
    },
    {
        # Tungsten balanced: under the daylight-balanced light of a digital
        # picture the blue-recording layer gets about 0.5 log more exposure
        # than the red one (the 85 conversion filter the data sheet names);
        # their maximum densities are raised as much, so that the straight
        # line stays as long as the red layer's.
        "file": "cn-cine-200t.json", "catalogue": "film",
        "name": "Cine 200T tungsten (Vision3 200T-class)", "process": "ECN-2",
        "span": (-3.4, 1.0),
        "layers": [(0.20, 0.58, 2.60, -2.60, 0.10, 0.25), (0.62, 0.59, 3.15, -2.78, 0.10, 0.25),
                   (0.84, 0.60, 3.60, -3.10, 0.10, 0.25)],
    },
    {
        "file": "cn-cine-500t.json", "catalogue": "film",
        "name": "Cine 500T tungsten (Vision3 500T-class)", "process": "ECN-2",
        "span": (-3.8, 0.8),
        "layers": [(0.22, 0.58, 2.55, -2.95, 0.12, 0.25), (0.64, 0.59, 3.10, -3.13, 0.12, 0.25),
                   (0.88, 0.60, 3.55, -3.45, 0.12, 0.25)],
    },
    {
        "file": "print-cine-colour.json", "catalogue": "paper",
        "name": "Cine colour print film (Vision 2383-class)", "process": "ECP-2",
        "span": (-1.6, 1.4),
        "layers": [(0.06, 2.70, 3.90, -0.95, 0.16, 0.35), (0.07, 2.80, 4.00, -0.95, 0.16, 0.35),
                   (0.08, 2.70, 3.90, -0.95, 0.16, 0.35)],
    },
]


def density(x, dmin, gamma, dmax, speed, toe, shoulder):
    r = dmax - dmin
    t = toe * math.log1p(math.exp(gamma * (x - speed) / toe))
    return dmin + r - shoulder * math.log1p(math.exp((r - t) / shoulder))


def curve(span, layer):
    lo, hi = span
    n = int(round((hi - lo) / 0.2))
    pts = []
    for i in range(n + 1):
        x = round(lo + 0.2 * i, 3)
        pts.append([x, round(density(x, *layer), 3)])
    return pts


def write(stock):
    record = {
        "catalogue": stock["catalogue"],
        "maker": "Modelled",
        "name": stock["name"],
        "process": stock["process"],
        "kind": "colour negative",
        "sensitivity": [1, 1, 1],
        "exposure": "log10",
        "curves": {c: curve(stock["span"], l) for c, l in zip(("red", "green", "blue"), stock["layers"])},
        "notes": "Modelled from approximate figures of published data-sheet curves; see stocks/README.md.",
    }
    lines = ['{', '  "filmsim-stocks": 1,', '  "stocks": [', '    {']
    fields = []
    for key in ("catalogue", "maker", "name", "process", "kind", "sensitivity", "exposure", "notes"):
        fields.append('      %s: %s' % (json.dumps(key), json.dumps(record[key])))
    chans = []
    for c in ("red", "green", "blue"):
        pts = ",\n".join("          [%s, %s]" % (repr(p[0]), repr(p[1])) for p in record["curves"][c])
        chans.append('        %s: [\n%s\n        ]' % (json.dumps(c), pts))
    fields.append('      "curves": {\n' + ",\n".join(chans) + '\n      }')
    lines.append(",\n".join(fields))
    lines += ['    }', '  ]', '}']
    with open(os.path.join(HERE, stock["file"]), "w") as f:
        f.write("\n".join(lines) + "\n")


for s in FIGURES:
    write(s)
