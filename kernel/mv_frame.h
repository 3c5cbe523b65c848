/*
 * Per-launch frame record and shared constants.
 *
 * This text is compiled three ways: into the CPU renderer, as OpenCL C (it is
 * inlined ahead of the kernel in the embedded program text) and by the CUDA
 * build that produces the PTX image. Every field of MV_Frame is therefore
 * 4 bytes wide, there are no pointers, and the layout is the same in all three.
 *
 * Field geometry: the displacement field is a grid of nodes `spacing`
 * full-resolution layer pixels apart, split into tiles of 16 x 16 nodes.
 * Node (i, j) sits at (i * spacing, j * spacing) in field coordinates; field
 * coordinates are full-resolution layer coordinates minus the Distortion Mesh
 * Offset. Each node holds U = (dx, dy) in full-resolution pixels: the output
 * pixel at p shows the source pixel at p + U(p). Node index >> 4 (arithmetic)
 * is the tile index, node index & 15 the position inside the tile.
 */
#ifndef MV_FRAME_H
#define MV_FRAME_H

#define MV_TILE_SHIFT 4
#define MV_TILE 16
#define MV_TILE_MASK 15
#define MV_TILE_NODES 256
#define MV_TILE_FLOATS 512

#define MV_EDGE_TRANSPARENT 0
#define MV_EDGE_REPEAT 1

/* Read-ahead bounds in render pixels. Absolute Catmull-Rom weights sum to at
 * most 1.25 per axis, so a displaced sample lands at most 1.25 * 1.25 times the
 * largest node displacement away. The anti-aliasing spread is capped by the
 * kernel; the margin adds filter support and rounding on top of it. */
#define MV_CR_OVERSHOOT 1.5625
#define MV_AA_MAX_SPREAD 32.0f
#define MV_READ_MARGIN 40.0

#define MV_ALPHA_FIRST 0
#define MV_ALPHA_LAST 3

/* "Render" coordinates are layer coordinates at the current downsampled
 * resolution; "full-res" means full-resolution layer pixels. */
typedef struct MV_Frame {
    int out_x0;      /* render x of output column 0 */
    int out_y0;      /* render y of output row 0 */
    int out_w;
    int out_h;       /* in a GPU band's copy: one past the band's last row */
    int out_pitch;   /* row pitch in 16-byte pixels; GPU builds only */
    int src_x0;      /* render x of input column 0 */
    int src_y0;
    int src_w;       /* 0 when there is no input */
    int src_h;
    int src_pitch;   /* GPU builds only */
    float ds_x;      /* render pixels per full-res pixel */
    float ds_y;
    float inv_ds_x;
    float inv_ds_y;
    float spacing;   /* node spacing, full-res pixels */
    float inv_spacing;
    float off_x;     /* Distortion Mesh Offset, full-res pixels */
    float off_y;
    float amount;    /* Distortion Percentage / 100 */
    int tab_x0;      /* tile coordinates of the first table cell */
    int tab_y0;
    int tab_w;       /* 0: no field */
    int tab_h;
    int edge_mode;
    int aa_max;      /* footprint sub-samples per axis at most; 1 = off */
    int bicubic;
    int alpha_index;
    int band_y0;     /* first output row of this launch (GPU bands) */
    int pad0;
    int pad1;
    int pad2;
} MV_Frame;

#if defined(__cplusplus)
/* The host and the CUDA build must agree byte for byte with OpenCL. */
#define MV_FRAME_AT(f, o) static_assert(__builtin_offsetof(MV_Frame, f) == (o), "MV_Frame." #f " offset")
static_assert(sizeof(MV_Frame) == 124, "MV_Frame size");
MV_FRAME_AT(out_x0, 0); MV_FRAME_AT(out_y0, 4); MV_FRAME_AT(out_w, 8); MV_FRAME_AT(out_h, 12);
MV_FRAME_AT(out_pitch, 16); MV_FRAME_AT(src_x0, 20); MV_FRAME_AT(src_y0, 24); MV_FRAME_AT(src_w, 28);
MV_FRAME_AT(src_h, 32); MV_FRAME_AT(src_pitch, 36); MV_FRAME_AT(ds_x, 40); MV_FRAME_AT(ds_y, 44);
MV_FRAME_AT(inv_ds_x, 48); MV_FRAME_AT(inv_ds_y, 52); MV_FRAME_AT(spacing, 56); MV_FRAME_AT(inv_spacing, 60);
MV_FRAME_AT(off_x, 64); MV_FRAME_AT(off_y, 68); MV_FRAME_AT(amount, 72); MV_FRAME_AT(tab_x0, 76);
MV_FRAME_AT(tab_y0, 80); MV_FRAME_AT(tab_w, 84); MV_FRAME_AT(tab_h, 88); MV_FRAME_AT(edge_mode, 92);
MV_FRAME_AT(aa_max, 96); MV_FRAME_AT(bicubic, 100); MV_FRAME_AT(alpha_index, 104); MV_FRAME_AT(band_y0, 108);
MV_FRAME_AT(pad0, 112); MV_FRAME_AT(pad1, 116); MV_FRAME_AT(pad2, 120);
#undef MV_FRAME_AT
#endif

#endif /* MV_FRAME_H */
