"""A run's own settings and instrument store, and a wavelength calibration
put in it the way an old profile window left one (carried over into the
store by the first command that reads it)."""

import os


def calibration_ini(first_nm, last_nm):
    """The simulated spectrometer at 640x480 calibrated from first_nm at
    column 0 to last_nm at column 639, straight."""
    key = "Simulated%2520spectrometer\\640x480\\"
    return "".join(["[calibration]\n", f"{key}degree=1\n", f"{key}points\\1\\column=0\n",
                    f"{key}points\\1\\wavelength={first_nm}\n", f"{key}points\\2\\column=639\n",
                    f"{key}points\\2\\wavelength={last_nm}\n", f"{key}points\\size=2\n"])


def private(env, config):
    """env with settings and an instrument store that are config's alone."""
    return dict(env, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(config, "data"))


def calibrated(config, first_nm=380, last_nm=779.375):
    """config with the simulated spectrometer calibrated; by default on its
    own axis (380 nm at column 0, 0.625 nm per column)."""
    os.makedirs(os.path.join(config, "dunel"), exist_ok=True)
    with open(os.path.join(config, "dunel", "profile-window.ini"), "w") as f:
        f.write(calibration_ini(first_nm, last_nm))
    return config
