import { render } from 'preact';
import './styles/app.css';

function App() {
  return <div class="app">VexaLauncher</div>;
}

render(<App />, document.getElementById('root'));
