/* The renderer's floor for the graph control's curve benchmark: a window of
 * the given size (Xlib, GLX, double-buffered RGBA with a depth buffer, as
 * the control's) that draws the vertices of a file (x, y float pairs, window
 * pixels, y down) as lines with one glDrawArrays per frame: clear, draw,
 * swap, finish. Prints the median seconds of a frame.
 *
 *   belvar_curves_floor VERTICES WIDTH HEIGHT FRAMES
 */
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Measures how long a bare OpenGL program takes to draw a given set of line vertices. main checks
   its arguments and loads the whole vertex file before it touches the display, then maps a window,
   waits until it is shown and makes a context current. After a few untimed frames it stores one
   duration per frame from now, sorts them with byValue and prints the middle one. The loaded
   vertices must stay in memory until the last draw. */
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int byValue(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    /* Compares instead of subtracting: the difference of two frame times, such as 0.004 and 0.002,
       would become 0 as an int. */
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: belvar_curves_floor VERTICES WIDTH HEIGHT FRAMES\n");
        return 2;
    }
    const int width = atoi(argv[2]), height = atoi(argv[3]), frames = atoi(argv[4]);
    if (width <= 0 || height <= 0 || frames <= 0) {
        fprintf(stderr, "belvar_curves_floor: bad size or frame count\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        fprintf(stderr, "belvar_curves_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    fseek(in, 0, SEEK_END);
    const long bytes = ftell(in);
    fseek(in, 0, SEEK_SET);
    /* A vertex is two floats, 8 bytes, so 61,440 bytes hold 7,680 vertices. The test also catches
       an ftell failure, which returns -1. */
    if (bytes <= 0 || bytes % (long)(2 * sizeof(float)) != 0) {
        fprintf(stderr, "belvar_curves_floor: %s holds no vertex pairs\n", argv[1]);
        fclose(in);
        return 1;
    }
    float* xy = malloc((size_t)bytes);
    if (!xy || fread(xy, 1, (size_t)bytes, in) != (size_t)bytes) {
        fprintf(stderr, "belvar_curves_floor: cannot read %s\n", argv[1]);
        fclose(in);
        return 1;
    }
    fclose(in);
    const GLsizei vertices = (GLsizei)(bytes / (long)(2 * sizeof(float)));

    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "belvar_curves_floor: no display\n");
        return 1;
    }
    /* GLX_RGBA and GLX_DOUBLEBUFFER stand alone, the others take a minimum size, and None ends the
       list. */
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                        GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    if (!vi) {
        fprintf(stderr, "belvar_curves_floor: no double-buffered RGBA visual\n");
        return 1;
    }
    const Window root = RootWindow(dpy, vi->screen);
    XSetWindowAttributes swa = {0};
    /* The chosen visual may differ from the root window's, and X refuses a window whose colormap
       does not match its visual. */
    swa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    /* StructureNotifyMask brings the MapNotify that the loop below waits for; without it that loop
       would not end. */
    swa.event_mask = StructureNotifyMask | ExposureMask;
    const Window win = XCreateWindow(dpy, root, 0, 0, (unsigned)width, (unsigned)height, 0, vi->depth,
                                     InputOutput, vi->visual, CWColormap | CWEventMask, &swa);
    XStoreName(dpy, win, "belvar curves floor");
    XMapWindow(dpy, win);
    for (XEvent e;;) {
        XNextEvent(dpy, &e);
        if (e.type == MapNotify) break;
    }
    GLXContext ctx = glXCreateContext(dpy, vi, NULL, True);
    if (!ctx || !glXMakeCurrent(dpy, win, ctx)) {
        fprintf(stderr, "belvar_curves_floor: no OpenGL context\n");
        return 1;
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    /* Makes one unit one pixel with the origin at the top left, matching the file's coordinates. */
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    /* OpenGL keeps only the pointer and reads xy at each draw, so xy is freed after the loop. */
    glVertexPointer(2, GL_FLOAT, 0, xy);

    double* times = malloc(sizeof(double) * (size_t)frames);
    if (!times) return 1;
    /* Frames -3 to -1 warm up the driver and are not stored; the index test below also keeps them
       from writing before the array. */
    for (int i = -3; i < frames; ++i) {
        const double t0 = now();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor3f(0.7f, 0.1f, 0.2f);
        /* GL_LINES joins vertices in separate pairs, so 6 vertices make 3 segments. */
        glDrawArrays(GL_LINES, 0, vertices);
        glXSwapBuffers(dpy, win);
        /* Waits for the drawing to complete, so the time covers the rendering and not just the
           queuing of commands. */
        glFinish();
        if (i >= 0) times[i] = now() - t0;
    }
    qsort(times, (size_t)frames, sizeof(double), byValue);
    /* With 15 frames this is index 7, the eighth shortest; an even count takes the upper of the
       two middle values. */
    printf("%.9f\n", times[frames / 2]);

    glXMakeCurrent(dpy, None, NULL);
    glXDestroyContext(dpy, ctx);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    free(times);
    free(xy);
    return 0;
}
